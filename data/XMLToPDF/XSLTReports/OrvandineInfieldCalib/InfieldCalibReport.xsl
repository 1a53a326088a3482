<?xml version="1.0" encoding="UTF-8"?>
<!-- The in-field calibration report, from the run's result container: the
     title block and the summary under the labels the report creator adds
     (IDS_INFIELDCAL_REPORT_*), the final test against its limits, the
     pictures of the board's planarity and the projector's error with the
     calibration at the start and at the end, the corrections, the stages
     of the run and the signature line. Styles: htmlfiles/ReportCommon.css
     and InfieldCalibReport.css beside the HTML. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:include href="../Common/ReportCommon.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:variable name="r" select="/Container"/>
  <!-- The final test fails a calibration whose mean distance to the board
       plane or planarity got worse by more than this (metres). -->
  <xsl:variable name="final-test-limit" select="0.0002"/>
  <xsl:variable name="final" select="$r/Container[@name='FinalTest_Stats']"/>
  <xsl:variable name="end" select="$r/Container[@name='Stats at end of calibration.']"/>

  <xsl:template name="label">
    <xsl:param name="key"/>
    <xsl:value-of select="normalize-space($r/Value[@name=$key])"/>
  </xsl:template>

  <!-- The mean of a counted list ("n v1 ... vn"). -->
  <xsl:template name="list-mean">
    <xsl:param name="list"/>
    <xsl:variable name="words" select="substring-after(normalize-space($list), ' ')"/>
    <xsl:if test="$words != ''">
      <xsl:variable name="count"><xsl:call-template name="vector-count"><xsl:with-param name="words" select="$words"/></xsl:call-template></xsl:variable>
      <xsl:variable name="sum"><xsl:call-template name="vector-stat"><xsl:with-param name="words" select="$words"/><xsl:with-param name="stat" select="'sum'"/></xsl:call-template></xsl:variable>
      <xsl:value-of select="number($sum) div number($count)"/>
    </xsl:if>
  </xsl:template>

  <xsl:template name="mm-row">
    <xsl:param name="label"/>
    <xsl:param name="value"/>
    <xsl:param name="limit" select="''"/>
    <xsl:param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
    <xsl:call-template name="summary-row">
      <xsl:with-param name="label" select="$label"/>
      <xsl:with-param name="value" select="$value"/>
      <xsl:with-param name="unit" select="'mm'"/>
      <xsl:with-param name="scale" select="1000"/>
      <xsl:with-param name="limit" select="$limit"/>
      <xsl:with-param name="limit-kind"><xsl:if test="$limit != ''">max</xsl:if></xsl:with-param>
      <xsl:with-param name="reason" select="$reason"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="/">
    <xsl:variable name="ok" select="$r/Value[@name='OptimizationSuccesful']"/>
    <xsl:variable name="verdict">
      <xsl:choose>
        <xsl:when test="$ok = 'true'">passed</xsl:when>
        <xsl:when test="$ok = 'false'">failed</xsl:when>
        <xsl:otherwise>incomplete</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="title">
      <xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_OVERALL_SUCCESS'"/></xsl:call-template>
      <xsl:text> &#8212; </xsl:text>
      <xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_TITLE'"/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="true-distance" select="$final/Value[@name='controlMarkerDistanceTrue']"/>
    <xsl:variable name="measured" select="$final/Value[@name='controlMarkerDistanceMea']"/>
    <xsl:variable name="was-measured" select="$measured and number($measured) != 0"/>
    <html>
      <xsl:call-template name="report-head">
        <xsl:with-param name="title" select="$title"/>
        <xsl:with-param name="kind-css" select="'InfieldCalibReport.css'"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="title-block">
          <xsl:with-param name="title" select="$title"/>
          <xsl:with-param name="label-serial"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_CALIB_OF'"/></xsl:call-template></xsl:with-param>
          <xsl:with-param name="serial" select="$r/Value[@name='DeviceIdentification']"/>
          <xsl:with-param name="label-date"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_DATE'"/></xsl:call-template></xsl:with-param>
          <xsl:with-param name="date" select="$r/Value[@name='DateOfCalibration']"/>
          <xsl:with-param name="label-operator"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_OPERATOR'"/></xsl:call-template></xsl:with-param>
          <xsl:with-param name="operator" select="$r/Value[@name='CalibrationOperator']"/>
          <xsl:with-param name="label-version"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_QUARN_VERSION'"/></xsl:call-template></xsl:with-param>
          <xsl:with-param name="version" select="$r/Value[@name='QUARNVersion']"/>
          <xsl:with-param name="verdict" select="$verdict"/>
          <xsl:with-param name="verdict-text">
            <xsl:choose>
              <xsl:when test="$verdict = 'passed'"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_SUCCESS'"/></xsl:call-template></xsl:when>
              <xsl:when test="$verdict = 'failed'"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_FAILED'"/></xsl:call-template></xsl:when>
            </xsl:choose>
          </xsl:with-param>
          <xsl:with-param name="verdict-detail" select="$r/Value[@name='CalibrationResultMessage']"/>
        </xsl:call-template>

        <table class="detail">
          <tr>
            <td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_BOARD'"/></xsl:call-template></td>
            <td><xsl:variable name="plate"><xsl:call-template name="file-stem"><xsl:with-param name="path" select="$r/Value[@name='CalibrationBoardFile']"/></xsl:call-template></xsl:variable>
              <xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$plate"/></xsl:call-template></td>
          </tr>
          <tr>
            <td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_NUMFRAMES'"/></xsl:call-template></td>
            <td class="number">
              <xsl:choose>
                <xsl:when test="$r/Value[@name='NumFramesBeforeColorSystemCheck']">
                  <xsl:value-of select="$r/Value[@name='NumFramesBeforeColorSystemCheck']"/> / <xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="$r/Value[@name='NumFramesAfterColorSystemCheck']"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>
                </xsl:when>
                <xsl:otherwise><xsl:call-template name="missing"><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template></xsl:otherwise>
              </xsl:choose>
            </td>
          </tr>
        </table>

        <xsl:call-template name="summary-table">
          <xsl:with-param name="rows">
            <xsl:call-template name="mm-row">
              <xsl:with-param name="label"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_BOARD_DIST'"/></xsl:call-template></xsl:with-param>
              <xsl:with-param name="value" select="$true-distance"/>
            </xsl:call-template>
            <xsl:call-template name="mm-row">
              <xsl:with-param name="label"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_MEA_DIST'"/></xsl:call-template></xsl:with-param>
              <xsl:with-param name="value"><xsl:if test="$was-measured"><xsl:value-of select="$measured"/></xsl:if></xsl:with-param>
              <xsl:with-param name="reason"><xsl:choose><xsl:when test="$final"><xsl:value-of select="lbl:text('IDS_REPORT_NOT_MEASURED')"/></xsl:when><xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:otherwise></xsl:choose></xsl:with-param>
            </xsl:call-template>
            <xsl:call-template name="mm-row">
              <xsl:with-param name="label"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_DIFFERENCE'"/></xsl:call-template></xsl:with-param>
              <xsl:with-param name="value"><xsl:if test="$was-measured and $true-distance"><xsl:value-of select="number($measured) - number($true-distance)"/></xsl:if></xsl:with-param>
              <xsl:with-param name="reason"><xsl:choose><xsl:when test="$final"><xsl:value-of select="lbl:text('IDS_REPORT_NOT_MEASURED')"/></xsl:when><xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:otherwise></xsl:choose></xsl:with-param>
            </xsl:call-template>
            <xsl:call-template name="mm-row">
              <xsl:with-param name="label"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_PLANARITY'"/></xsl:call-template></xsl:with-param>
              <xsl:with-param name="value" select="($final | $end)[1]/Value[@name='normalizedRMS']"/>
            </xsl:call-template>
            <xsl:call-template name="mm-row">
              <xsl:with-param name="label" select="lbl:text('IDS_REPORT_PLANARITY_CHANGE')"/>
              <xsl:with-param name="value" select="$r/Value[@name='FinalTest_NormalizedRMS']"/>
              <xsl:with-param name="limit" select="$final-test-limit"/>
              <xsl:with-param name="reason"><xsl:choose><xsl:when test="$final"><xsl:value-of select="lbl:text('IDS_REPORT_NOT_COMPARED')"/></xsl:when><xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:otherwise></xsl:choose></xsl:with-param>
            </xsl:call-template>
            <xsl:call-template name="mm-row">
              <xsl:with-param name="label" select="lbl:text('IDS_REPORT_PLANE_CHANGE')"/>
              <xsl:with-param name="value" select="$r/Value[@name='FinalTest_MeanDistToPlane']"/>
              <xsl:with-param name="limit" select="$final-test-limit"/>
              <xsl:with-param name="reason"><xsl:choose><xsl:when test="$final"><xsl:value-of select="lbl:text('IDS_REPORT_NOT_COMPARED')"/></xsl:when><xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:otherwise></xsl:choose></xsl:with-param>
            </xsl:call-template>
            <xsl:call-template name="summary-row">
              <xsl:with-param name="label" select="lbl:text('IDS_REPORT_PROJ_ERROR_END')"/>
              <xsl:with-param name="value"><xsl:call-template name="list-mean"><xsl:with-param name="list" select="$end/Value[@name='meanProjRMS']"/></xsl:call-template></xsl:with-param>
              <xsl:with-param name="unit" select="'px'"/>
              <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/>
            </xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>

        <xsl:call-template name="missing-note">
          <xsl:with-param name="items">
            <xsl:if test="not($final)">
              <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_PLANARITY_CHANGE')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>
            </xsl:if>
            <xsl:if test="not($end)">
              <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_PLANARITY_PICTURE')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>
            </xsl:if>
          </xsl:with-param>
        </xsl:call-template>

        <xsl:call-template name="picture"><xsl:with-param name="key" select="'planarity'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_PLANARITY_PICTURE')"/><xsl:with-param name="width" select="'85%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>
        <xsl:call-template name="picture"><xsl:with-param name="key" select="'projector'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_PROJECTOR_PICTURE')"/><xsl:with-param name="width" select="'85%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template>

        <h2><xsl:value-of select="lbl:text('IDS_REPORT_CORRECTIONS')"/></h2>
        <table class="detail">
          <tr><td class="key"><xsl:value-of select="lbl:text('IDS_REPORT_CORRECTION_ROT_X')"/></td>
            <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$r/Value[@name='xCorrection']"/><xsl:with-param name="unit" select="'mrad'"/><xsl:with-param name="scale" select="1000"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template></td></tr>
          <tr><td class="key"><xsl:value-of select="lbl:text('IDS_REPORT_CORRECTION_ROT_Y')"/></td>
            <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$r/Value[@name='yCorrection']"/><xsl:with-param name="unit" select="'mrad'"/><xsl:with-param name="scale" select="1000"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template></td></tr>
          <tr><td class="key"><xsl:value-of select="lbl:text('IDS_REPORT_CORRECTION_TRANS_X')"/></td>
            <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$r/Value[@name='xTransCorrection']"/><xsl:with-param name="unit" select="'mm'"/><xsl:with-param name="scale" select="1000"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template></td></tr>
          <tr><td class="key"><xsl:value-of select="lbl:text('IDS_REPORT_CORRECTION_TRANS_Y')"/></td>
            <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$r/Value[@name='yTransCorrection']"/><xsl:with-param name="unit" select="'mm'"/><xsl:with-param name="scale" select="1000"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_REACHED')"/></xsl:call-template></td></tr>
        </table>

        <xsl:if test="$r/Container[Value[@name='normalizedRMS']]">
          <h2><xsl:value-of select="lbl:text('IDS_REPORT_STAGES')"/></h2>
          <table class="detail">
            <tr>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_STAGE')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_PLANARITY_MEAN')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_PLANE_MEAN')"/></th>
              <th><xsl:value-of select="lbl:text('IDS_REPORT_PROJ_ERROR')"/></th>
            </tr>
            <xsl:for-each select="$r/Container[Value[@name='normalizedRMS']]">
              <tr>
                <td class="key"><xsl:value-of select="@name"/></td>
                <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="Value[@name='normalizedRMS']"/><xsl:with-param name="unit" select="'mm'"/><xsl:with-param name="scale" select="1000"/></xsl:call-template></td>
                <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="Value[@name='meanDistToPlane']"/><xsl:with-param name="unit" select="'mm'"/><xsl:with-param name="scale" select="1000"/></xsl:call-template></td>
                <td class="number"><xsl:call-template name="number"><xsl:with-param name="value"><xsl:call-template name="list-mean"><xsl:with-param name="list" select="Value[@name='meanProjRMS']"/></xsl:call-template></xsl:with-param><xsl:with-param name="unit" select="'px'"/></xsl:call-template></td>
              </tr>
            </xsl:for-each>
          </table>
        </xsl:if>

        <xsl:if test="normalize-space($r/Value[@name='CompleteCalibrationResultMessage']) != ''">
          <h2><xsl:value-of select="lbl:text('IDS_REPORT_RUN_MESSAGE')"/></h2>
          <p class="notes"><xsl:value-of select="$r/Value[@name='CompleteCalibrationResultMessage']"/></p>
        </xsl:if>

        <p class="signature"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_SIGNATURE'"/></xsl:call-template></p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
